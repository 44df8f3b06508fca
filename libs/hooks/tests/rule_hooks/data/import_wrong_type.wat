(module
  (import "hollenmark" "year" (func (result i64)))
  (func (export "api_version") (result i32) (i32.const 1)))
