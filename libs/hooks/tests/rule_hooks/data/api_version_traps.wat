(module
  (func (export "api_version") (result i32) unreachable))
