(module
  (func (export "api_version") (result i64) (i64.const 1)))
