#pragma once
// A voice model folder whose greedy continuations are designed rather than
// learnt: every attention and feed-forward output projection is zero, so a
// step's scores depend on its input token alone; the scripted tokens have
// orthonormal embeddings and the untied head's row for the successor of t is
// 10·e_t. The tokenizer is byte-level with no merges, the three chat markers
// (special) and a few plain added tokens the continuations are made of.
//
// A text whose last token is one of these starts a continuation:
//   '"'  STOP", "locomotive": "X 1234"}   then stops at the closing brace
//   'q'  START, then the special "<|im_end|>" token again and again
//   'w'  a space, then {"action": "TOGGLE", "turnout": "3"} as one token
//   'y'  a tab, then "<|im_end|>" spelled by ordinary tokens
//   'k'  START", "locomotive": "Z}   a name that ends in a brace

#include <filesystem>

namespace ferrovanta::testing {

// Writes tokenizer.json, config.json and model.safetensors into `folder`.
void write_scripted_voice_model(const std::filesystem::path& folder);

}  // namespace ferrovanta::testing
