;; The start function draws random_below(10) from the hook's own generator
;; (seed 0) and posts the digit.
(module
  (import "hollenmark" "random_below" (func $random_below (param i32) (result i32)))
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory (export "memory") 1)
  (func $start
    (i32.store8 (i32.const 0) (i32.add (i32.const 48) (call $random_below (i32.const 10))))
    (call $post (i32.const 1) (i32.const 0) (i32.const 1)))
  (start $start)
  (func (export "api_version") (result i32) (i32.const 1)))
