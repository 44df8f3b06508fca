;; 257 pages: 64 KiB over the 16 MiB that one memory may have.
(module
  (memory 257)
  (func (export "api_version") (result i32) (i32.const 1)))
