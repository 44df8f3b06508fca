(module
  (import "hollenmark" "weather" (func (result i32)))
  (func (export "api_version") (result i32) (i32.const 1)))
