;; One draw of random_below(100) after every step.
(module
  (import "hollenmark" "random_below" (func $random_below (param i32) (result i32)))
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration") (drop (call $random_below (i32.const 100)))))
