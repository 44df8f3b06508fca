(module
  (func (export "after_iteration")))
