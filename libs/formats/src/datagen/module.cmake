# Writers of compiled resources and packages: what the demo data and the
# tests' fixtures are made with.
set(MODULE_DEPS crs lzf pkg registry names world world_entity world_mesh world_animation world_pose
    economy_people economy_tools economy_work economy_goods ui_tutorial ui_dialog ui_assets ui_scene ui_sound ui_capture)
