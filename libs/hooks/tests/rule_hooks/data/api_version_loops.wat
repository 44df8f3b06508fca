(module
  (func (export "api_version") (result i32)
    (loop $forever (br $forever))
    (i32.const 1)))
