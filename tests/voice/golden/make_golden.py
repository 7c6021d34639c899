#!/usr/bin/env python3
"""Reference scores for the voice model's forward pass.

Reads golden_input.json beside this script (model configurations, the weight
seed and token ids), rebuilds each model's weights with the same generator as
the C++ test fixture, runs the forward pass in float64 straight from the
equations, and writes the scores of the last position to golden_logits.json.

    /usr/bin/python3 tests/voice/golden/make_golden.py   (numpy: python3-numpy)
"""
import json
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
MASK = (1 << 64) - 1


def fnv1a64(text):
    h = 0xCBF29CE484222325
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 0x100000001B3) & MASK
    return h


def splitmix64(x):
    """x: uint64 array; arithmetic wraps modulo 2^64."""
    with np.errstate(over="ignore"):
        z = x + np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(31))


def weight(name, shape, seed):
    """Values k * 2^-m with |k| <= 128: exact in F32, F16 and BF16."""
    count = int(np.prod(shape))
    base = np.uint64((fnv1a64(name) ^ seed) & MASK)
    with np.errstate(over="ignore"):
        u = splitmix64(base + np.arange(count, dtype=np.uint64))
    k = (u >> np.uint64(56)).astype(np.int64) - 128
    if len(shape) == 2:
        e = (int(shape[1]).bit_length() - 1) // 2
        w = k * 2.0 ** -(7 + e)
    elif name.endswith(".bias"):
        w = k * 2.0 ** -8
    else:  # norm weights around 1
        w = 1.0 + np.floor_divide(k, 4) * 2.0 ** -7
    return w.reshape(shape).astype(np.float64)


def rms_norm(x, w, eps):
    ms = np.mean(x * x, axis=-1, keepdims=True)
    denom = np.sqrt(ms + eps)
    return np.where(denom > 0, x / np.where(denom > 0, denom, 1.0), 0.0) * w


def rope(x, positions, theta):
    """x: [n, heads, d]; rotate-half form with absolute positions."""
    d = x.shape[-1]
    half = d // 2
    inv = theta ** (-2.0 * np.arange(half) / d)
    ang = positions[:, None] * inv[None, :]  # [n, half]
    cos = np.cos(ang)[:, None, :]
    sin = np.sin(ang)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)


def forward(cfg, seed, ids):
    H, K = cfg["num_attention_heads"], cfg["num_key_value_heads"]
    hidden = cfg["hidden_size"]
    d = hidden // H
    ffn = cfg["intermediate_size"]
    vocab = cfg["vocab_size"]
    eps = cfg["rms_norm_eps"]
    W = lambda name, shape: weight(name, shape, seed)

    n = len(ids)
    pos = np.arange(n, dtype=np.float64)
    x = W("model.embed_tokens.weight", (vocab, hidden))[ids]
    for i in range(cfg["num_hidden_layers"]):
        p = "model.layers.%d." % i
        h = rms_norm(x, W(p + "input_layernorm.weight", (hidden,)), eps)
        q = h @ W(p + "self_attn.q_proj.weight", (hidden, hidden)).T + W(p + "self_attn.q_proj.bias", (hidden,))
        k = h @ W(p + "self_attn.k_proj.weight", (K * d, hidden)).T + W(p + "self_attn.k_proj.bias", (K * d,))
        v = h @ W(p + "self_attn.v_proj.weight", (K * d, hidden)).T + W(p + "self_attn.v_proj.bias", (K * d,))
        q = rope(q.reshape(n, H, d), pos, cfg["rope_theta"])
        k = rope(k.reshape(n, K, d), pos, cfg["rope_theta"])
        v = v.reshape(n, K, d)
        sliding = cfg["use_sliding_window"] and i >= cfg["max_window_layers"]
        out = np.zeros((n, H, d))
        for head in range(H):
            kv = head // (H // K)
            s = q[:, head, :] @ k[:, kv, :].T / np.sqrt(d)  # [n, n]
            for t in range(n):
                lo = t + 1 - cfg["sliding_window"] if sliding and t + 1 > cfg["sliding_window"] else 0
                allowed = np.zeros(n, dtype=bool)
                allowed[lo : t + 1] = True
                row = np.where(allowed, s[t], -np.inf)
                e = np.exp(row - row.max())
                out[t, head] = (e / e.sum()) @ v[:, kv, :]
        x = x + out.reshape(n, hidden) @ W(p + "self_attn.o_proj.weight", (hidden, hidden)).T
        h = rms_norm(x, W(p + "post_attention_layernorm.weight", (hidden,)), eps)
        g = h @ W(p + "mlp.gate_proj.weight", (ffn, hidden)).T
        u = h @ W(p + "mlp.up_proj.weight", (ffn, hidden)).T
        x = x + (g / (1.0 + np.exp(-g)) * u) @ W(p + "mlp.down_proj.weight", (hidden, ffn)).T
    last = rms_norm(x[-1], W("model.norm.weight", (hidden,)), eps)
    head = "model.embed_tokens.weight" if cfg["tie_word_embeddings"] else "lm_head.weight"
    return W(head, (vocab, hidden)) @ last


def main():
    with open(os.path.join(HERE, "golden_input.json")) as f:
        spec = json.load(f)
    cases = []
    for case in spec["cases"]:
        logits = forward(case["config"], spec["seed"], case["ids"])
        cases.append({"name": case["name"], "logits": [float("%.9g" % v) for v in logits]})
    with open(os.path.join(HERE, "golden_logits.json"), "w") as f:
        json.dump({"cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
