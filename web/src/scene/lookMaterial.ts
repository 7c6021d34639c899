// A standard material whose colour and emissive light come from a small table
// of looks, picked per vertex (or per instance) by a look index: one draw call
// holds many things in different states (brass rails beside a glowing turnout
// path, idle and occupied block strips). A new table changes no buffer.

import { Color, MeshStandardMaterial } from 'three';

/** The attribute holding each vertex's (or instance's) look index. */
export const LOOK_ATTRIBUTE = 'lookIndex';

/** A look index past every table: its vertex (or instance) is not drawn. */
export const HIDDEN_LOOK = 255;

interface LookUniforms {
  lookColours: { value: Float32Array };
  lookGlows: { value: Float32Array };
}

/** `size` looks; the material's own colour is multiplied by the look's, so leave it white. */
export function lookMaterial(size: number, parameters: ConstructorParameters<typeof MeshStandardMaterial>[0]): MeshStandardMaterial {
  const material = new MeshStandardMaterial(parameters);
  const uniforms: LookUniforms = {
    lookColours: { value: new Float32Array(size * 3) },
    lookGlows: { value: new Float32Array(size * 3) },
  };
  material.userData.looks = uniforms;
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace(
        '#include <common>',
        `#include <common>
attribute float ${LOOK_ATTRIBUTE};
uniform vec3 lookColours[${size}];
uniform vec3 lookGlows[${size}];
varying vec3 vLookColour;
varying vec3 vLookGlow;`,
      )
      .replace(
        '#include <color_vertex>',
        `#include <color_vertex>
int look = min(int(${LOOK_ATTRIBUTE} + 0.5), ${size - 1});
vLookColour = lookColours[look];
vLookGlow = lookGlows[look];`,
      )
      .replace(
        '#include <project_vertex>',
        // Outside the clip volume: every triangle of a hidden thing is dropped before it is drawn.
        `#include <project_vertex>
if (${LOOK_ATTRIBUTE} > ${size - 1}.5) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);`,
      );
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nvarying vec3 vLookColour;\nvarying vec3 vLookGlow;')
      .replace('#include <color_fragment>', '#include <color_fragment>\ndiffuseColor.rgb *= vLookColour;')
      .replace('vec3 totalEmissiveRadiance = emissive;', 'vec3 totalEmissiveRadiance = vLookGlow;');
  };
  material.customProgramCacheKey = () => `${LOOK_ATTRIBUTE}:${size}`;
  return material;
}

/** Sets the table: linear r, g, b of each look's colour and of its glow (emissive colour times intensity). */
export function setLooks(material: MeshStandardMaterial, colours: ArrayLike<number>, glows: ArrayLike<number>): void {
  const uniforms = material.userData.looks as LookUniforms;
  uniforms.lookColours.value.set(colours);
  uniforms.lookGlows.value.set(glows);
}

/** A table from hex colours and emissive intensities, one entry per look. */
export function looksOf(entries: readonly { color: string; intensity: number }[]): { colours: Float32Array; glows: Float32Array } {
  const colours = new Float32Array(entries.length * 3);
  const glows = new Float32Array(entries.length * 3);
  const colour = new Color();
  entries.forEach((entry, i) => {
    colour.set(entry.color).toArray(colours, i * 3);
    colour.multiplyScalar(entry.intensity).toArray(glows, i * 3);
  });
  return { colours, glows };
}
