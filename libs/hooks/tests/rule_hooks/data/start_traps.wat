(module
  (func $start unreachable)
  (start $start)
  (func (export "api_version") (result i32) (i32.const 1)))
