;; Every host function, reachable from the test through an export.
(module
  (import "hollenmark" "year" (func $year (result i32)))
  (import "hollenmark" "month" (func $month (result i32)))
  (import "hollenmark" "time_in_year" (func $time_in_year (result i64)))
  (import "hollenmark" "citizens" (func $citizens (result i32)))
  (import "hollenmark" "stock" (func $stock (param i32) (result i32)))
  (import "hollenmark" "random_below" (func $random_below (param i32) (result i32)))
  (import "hollenmark" "post_event" (func $post (param i32 i32 i32)))
  (memory (export "memory") 1)
  ;; 300 bytes of text at 0, and an invalid byte before an A at 400.
  (data (i32.const 0) "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789ab")
  (data (i32.const 400) "\ffA")
  ;; A text cut at 256 bytes inside a two-byte character: 255 x's and an e-acute.
  (data (i32.const 1000) "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\c3\a9")
  (func (export "api_version") (result i32) (i32.const 1))
  (func (export "year") (result i32) (call $year))
  (func (export "month") (result i32) (call $month))
  (func (export "time_in_year") (result i64) (call $time_in_year))
  (func (export "citizens") (result i32) (call $citizens))
  (func (export "stock") (param i32) (result i32) (call $stock (local.get 0)))
  (func (export "random_below") (param i32) (result i32) (call $random_below (local.get 0)))
  (func (export "post") (param i32 i32 i32) (call $post (local.get 0) (local.get 1) (local.get 2))))
