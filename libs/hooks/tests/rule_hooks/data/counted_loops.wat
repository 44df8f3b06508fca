;; The start function spends 1,960,004 of the 2,000,000 fuel units; api_version
;; needs 70,005 more. Alone, api_version would be well within its grant.
(module
  (func $spend (param $n i32) (local $i i32)
    (loop $again
      (br_if $again (i32.lt_u (local.tee $i (i32.add (local.get $i) (i32.const 1))) (local.get $n)))))
  (func $start (call $spend (i32.const 280000)))
  (start $start)
  (func (export "api_version") (result i32)
    (call $spend (i32.const 10000))
    (i32.const 1)))
