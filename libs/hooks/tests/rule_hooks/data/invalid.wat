;; Made with --no-check: api_version leaves an i64 where an i32 belongs.
(module
  (func (export "api_version") (result i32) (i64.const 1)))
