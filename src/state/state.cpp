// The one editor state and the configuration block it starts from.
#include "state/state.h"

namespace shell {

EditorState editor;
ConfigBlock configBlock;

void LoadConfigBlock() { configBlock = ConfigBlock{}; }

void ResetEditorState()
{
    editor = EditorState{};
    configBlock = ConfigBlock{};
}

}  // namespace shell
