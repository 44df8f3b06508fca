;; Posts 40 messages in one call.
(module
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory (export "memory") 1)
  (data (i32.const 0) "flood")
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration") (local $i i32)
    (loop $again
      (call $post (i32.const 1) (i32.const 0) (i32.const 5))
      (br_if $again (i32.lt_u (local.tee $i (i32.add (local.get $i) (i32.const 1))) (i32.const 40))))))
