#pragma once

#include "engine/render/Renderer.h"

#include <vector>

namespace test
{

// A renderer that keeps what it is asked to draw, for tests of drawing order and geometry without
// pixels: every drawTriangles call becomes one Batch with its vertices expanded through the indices.
class RecordingRenderer final : public engine::Renderer
{
public:
    struct Batch
    {
        const engine::Texture* texture = nullptr;
        std::vector<engine::Vertex> triangles; // three per triangle
        int clipDepth = 0;
    };

    void drawTriangles(const engine::Texture* texture,
                       const engine::Vertex* vertices,
                       int vertexCount,
                       const int* indices,
                       int indexCount) override
    {
        Batch batch;
        batch.texture = texture;
        batch.clipDepth = static_cast<int>(m_clips.size());
        if (indices)
            for (int i = 0; i < indexCount; ++i)
                batch.triangles.push_back(vertices[indices[i]]);
        else
            batch.triangles.assign(vertices, vertices + vertexCount);
        batches.push_back(std::move(batch));
    }
    void pushClip(const engine::Rect& worldRect) override { m_clips.push_back(worldRect); }
    void popClip() override
    {
        if (!m_clips.empty())
            m_clips.pop_back();
    }

    void clear() { batches.clear(); }

    std::vector<Batch> batches;

private:
    std::vector<engine::Rect> m_clips;
};

} // namespace test
