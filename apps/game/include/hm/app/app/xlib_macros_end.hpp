// Included after the last use of Xlib in a unit: its macros with common
// names (None, Status, True, ...) would otherwise reach the code a unity
// build puts after it. No include guard: each unit that includes Xlib ends
// its macros once.
#undef None
#undef Success
#undef Bool
#undef Status
#undef True
#undef False
#undef Always
#undef ClientMessage
