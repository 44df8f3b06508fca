// Rain and snow: one box of drops repeated over the tiles around the eye (an
// instance a tile). Rain drops are streaks from where a drop was to where it
// is, turned across the view; snow flakes are squares facing the camera.
// Both fade in past the near distances and out toward the far ones.

// Sampled through the sampler of binding 1.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D diffuse;

layout(std140, binding = HM_BINDING(1, 2)) uniform WeatherParams {
    vec4 fade;  // near0, near1, far0, far1
    vec4 misc;  // half size, streaks (1 or 0), intensity, 0
} wp;

#ifdef HM_VERTEX
layout(location = 0) in vec3 pos;   // inside the box, box-centred
layout(location = 1) in vec3 prev;  // one update earlier (streaks), else pos again
layout(location = 2) in vec2 uv;    // the quad's corner
layout(location = 3) in vec3 tile;  // the tile's centre in the world

layout(location = 0) out vec2 v_uv;
layout(location = 1) out float v_fade;

void vs_weather() {
    float h = wp.misc.x;
    float side = uv.x * 2.0 - 1.0;
    vec3 world;
    if (wp.misc.y > 0.5) {
        vec3 a = pos - prev;
        // A drop that has not moved still has a direction to be drawn across.
        if (length(a) < 0.00001) {
            a = vec3(0.0, 0.0, -1.0);
        }
        vec3 w = normalize(cross(a, g.camera_forward.xyz)) * h;
        vec3 end = uv.y < 0.5 ? pos : prev;
        world = end + side * w;
    } else {
        vec3 r = g.camera_right.xyz * h;
        vec3 u = g.camera_up.xyz * h;
        world = pos + (uv.y < 0.5 ? r : -r) + side * u;
    }
    world += tile;
    vec4 clip = g.view_proj * vec4(world, 1.0);
    gl_Position = clip;
    v_uv = uv;
    float d = clip.w;
    float near_fade = clamp((d - wp.fade.x) / (wp.fade.y - wp.fade.x), 0.0, 1.0);
    float far_fade = clamp((d - wp.fade.z) / (wp.fade.w - wp.fade.z), 0.0, 1.0);
    v_fade = near_fade * far_fade * wp.misc.z;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in float v_fade;

layout(location = 0) out vec4 out_colour;

void fs_weather() {
    vec4 t = texture(diffuse, v_uv);
    out_colour = vec4(t.rgb, t.a * v_fade);
}
#endif
