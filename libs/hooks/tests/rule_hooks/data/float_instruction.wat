;; An f64 instruction inside an otherwise integer function.
(module
  (func (export "api_version") (result i32)
    (drop (f64.add (f64.const 1) (f64.const 2)))
    (i32.const 1)))
