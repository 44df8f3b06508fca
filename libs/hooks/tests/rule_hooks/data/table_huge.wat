;; A table of 2^32 - 1 elements, declared in a few bytes.
(module
  (table 4294967295 funcref)
  (func (export "api_version") (result i32) (i32.const 1)))
