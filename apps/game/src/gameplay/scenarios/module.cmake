# Scenarios in a running game: goal evaluation and the follow-up start. It
# reads the game screen's record through its header; the frame calls it.
set(MODULE_DEPS game loops)
set(MODULE_LINK hm_core_base)
