;; Posts "a" and a letter drawn with random_below(26).
(module
  (import "hollenmark" "random_below" (func $random_below (param i32) (result i32)))
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory (export "memory") 1)
  (data (i32.const 0) "a")
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration")
    (i32.store8 (i32.const 1) (i32.add (i32.const 97) (call $random_below (i32.const 26))))
    (call $post (i32.const 1) (i32.const 0) (i32.const 2))))
