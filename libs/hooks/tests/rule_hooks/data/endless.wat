(module
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration") (loop $forever (br $forever))))
