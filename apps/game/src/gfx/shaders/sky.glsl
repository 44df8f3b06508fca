// The sky: a dome around the eye on the far plane, coloured from a cube
// whose upper half holds the clear sky and whose lower half, mirrored, the
// overcast one. Snow and rain move it toward overcast; its alpha of 0 tells
// the water that nothing but sky lies there.

// Sampled through the filtering sampler of binding 1.
layout(binding = HM_BINDING(1, 0)) uniform samplerCube clear_cube;
layout(std140, binding = HM_BINDING(1, 2)) uniform SkyModel {
    mat4 model;  // the unit dome around the eye
} sky;

#ifdef HM_VERTEX
layout(location = 0) in ivec4 position;  // dome position × 512

layout(location = 0) out vec3 v_direction;

void vs_sky() {
    vec3 local = vec3(position.xyz) * 0.001953125;
    v_direction = local;
    vec4 clip = g.view_proj * (sky.model * vec4(local, 1.0));
    // On the far plane itself, where only a depth still at its clear value
    // lets it through: drawn after the ground, it colours only what the
    // ground left, and a software rasterizer skips the blocks the ground
    // covers instead of shading them twice.
    clip.z = clip.w;
    gl_Position = clip;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec3 v_direction;

layout(location = 0) out vec4 out_colour;

void fs_sky() {
    vec4 clear = texture(clear_cube, v_direction);
    vec4 overcast = texture(clear_cube, vec3(v_direction.xy, -v_direction.z));
    float s = g.user.x * 0.75;
    float t = g.user.w * (1.0 - s) + s;
    out_colour = vec4(mix(clear, overcast, t).rgb, 0.0);
}
#endif
