;; after_iteration with a parameter is not the export the game calls.
(module
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory (export "memory") 1)
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration") (param i32) (call $post (i32.const 1) (i32.const 0) (i32.const 1))))
