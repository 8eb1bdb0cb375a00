#pragma once
// The settings documents the program keeps in the store, each with the words
// the user reads when it cannot be read. No text shown to the user names a
// document by its key.

#include <array>
#include <optional>
#include <string_view>

namespace aw::store {

struct StoredDocument {
    std::string_view key;         // the settings row: "game_profiles"
    std::string_view unreadable;  // "os perfis de jogo gravados não puderam ser lidos"
};

inline constexpr StoredDocument kListsDocument{"lists", "as listas de proteção gravadas não puderam ser lidas"};
inline constexpr StoredDocument kUiDocument{"ui", "as configurações de tema e idioma gravadas não puderam ser lidas"};
inline constexpr StoredDocument kAutomationDocument{"automation",
                                                    "as configurações de automação gravadas não puderam ser lidas"};
inline constexpr StoredDocument kGameProfilesDocument{"game_profiles",
                                                      "os perfis de jogo gravados não puderam ser lidos"};
inline constexpr StoredDocument kManualGamesDocument{"manual_games",
                                                     "os jogos adicionados à mão gravados não puderam ser lidos"};
inline constexpr StoredDocument kWorkProfilesDocument{"work_profiles",
                                                      "os perfis de trabalho gravados não puderam ser lidos"};

inline constexpr std::array<StoredDocument, 6> kStoredDocuments = {
    kListsDocument,         kUiDocument,          kAutomationDocument,
    kGameProfilesDocument, kManualGamesDocument, kWorkProfilesDocument};

// The document whose key is `key`, exactly.
constexpr std::optional<StoredDocument> stored_document(std::string_view key) {
    for (const StoredDocument& d : kStoredDocuments)
        if (d.key == key) return d;
    return std::nullopt;
}

}  // namespace aw::store
