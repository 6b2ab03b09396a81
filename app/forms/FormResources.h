#pragma once

// The window's pictures (":/images/...", ":/ToolBar/...") are compiled into
// this static library; nothing references them, so they are registered by hand.
namespace FormResources {
// Registers them once; every form calls it before its first picture.
void load();
} // namespace FormResources
