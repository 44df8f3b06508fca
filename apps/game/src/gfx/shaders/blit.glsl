// Copies the scene to the window: one triangle over the whole target.

// Sampled through the sampler of binding 1.
layout(binding = HM_BINDING(0, 0)) uniform sampler2D scene;

#ifdef HM_VERTEX
layout(location = 0) out vec2 v_uv;

void vs_blit() {
    int i = gl_VertexID;
    vec2 p = vec2(float((i << 1) & 2), float(i & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(p.x, 1.0 - p.y);
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;

void fs_blit() {
    colour = vec4(texture(scene, v_uv).rgb, 1.0);
}
#endif
