(module
  (import "hollenmark" "memory" (memory 1))
  (func (export "api_version") (result i32) (i32.const 1)))
