;; A function with an f32 parameter: refused before anything runs.
(module
  (func (export "api_version") (result i32) (i32.const 1))
  (func (param f32)))
