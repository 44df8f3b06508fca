(module
  (global (export "api_version") i32 (i32.const 1)))
