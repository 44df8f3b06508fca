# The tutorial of a running game: its steps, goals, window and pointer. It
# reads the game screen's record through its header; the frame and the
# screen's entry call it.
set(MODULE_DEPS game loops)
set(MODULE_LINK hm_core_base)
