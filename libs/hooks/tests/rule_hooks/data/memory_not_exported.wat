;; A memory kept inside, and one exported under another name.
(module
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory 1)
  (export "heap" (memory 0))
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "after_iteration") (call $post (i32.const 1) (i32.const 0) (i32.const 4))))
