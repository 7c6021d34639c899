/*
 * Keeps a second copy of the interface texts and compares the translation lookup with it, key by
 * key, in English and French. The count and the lookups work as a pair: the lookups find missing
 * or changed texts, and the count finds keys that the product has and this copy lacks. The other
 * two tests fix what happens outside the table, for large language numbers and for unknown keys. A
 * new or reworded text therefore has to be entered here as well.
 */
#include "i18n/translate.h"

#include <gtest/gtest.h>

namespace ferrovanta::translate_test {
namespace {

// Rows are filled by position and both texts have the same type, so swapped English and French
// columns would still compile and show up only as failed comparisons.
struct Row {
    // Give a key one row. The size check counts rows, not distinct keys, so a repeated key would
    // upset it.
    const char* key;
    // The placeholder {train} has to come back unfilled in both languages, since translate
    // receives just the language and the key.
    const char* english;
    // Compared exactly, accents and the space before a question mark included. The French history
    // texts are lowercase noun phrases with their article, such as "l'ajout du canton", while the
    // English ones are capitalised verb phrases.
    const char* french;
};

// The table as the product shows it, in the order of the menu and dialogs.
const Row kExpected[] = {
    {"menu.about", "About...", "À propos..."},
    {"menu.bill_of_materials", "Bill of Materials...", "Liste du matériel..."},
    {"menu.check_update", "Check for Updates...", "Rechercher une mise à jour..."},
    {"menu.clear_recents", "Clear Recents", "Effacer récents"},
    {"menu.console", "Console", "Console"},
    {"menu.edit", "Edit", "Édition"},
    {"menu.examples", "Examples", "Exemples"},
    {"menu.exit", "Exit", "Quitter"},
    {"menu.feedback", "Report a Problem or an Idea...", "Signaler un problème ou une idée..."},
    {"menu.file", "File", "Fichier"},
    {"menu.fix_connectivity", "Check Connectivity...", "Vérifier les connexions..."},
    {"menu.help", "Help", "Aide"},
    {"menu.language", "Language", "Langue"},
    {"menu.level_picker", "Level Picker", "Sélecteur de niveaux"},
    {"menu.new", "New", "Nouveau"},
    {"menu.open", "Open...", "Ouvrir..."},
    {"menu.print_layout", "Print Layout...", "Imprimer le réseau..."},
    {"menu.redo", "Redo", "Rétablir"},
    {"menu.save", "Save", "Enregistrer"},
    {"menu.save_as", "Save As...", "Enregistrer sous..."},
    {"menu.scenery", "Scenery", "Décor"},
    {"menu.undo", "Undo", "Annuler"},
    {"menu.view", "View", "Affichage"},
    {"window.title", "Ferrovanta", "Ferrovanta"},
    {"window.untitled", "Untitled", "Sans titre"},
    {"dialog.unsaved_changes", "You have unsaved changes. Do you want to continue and discard them?", "Vous avez des modifications non enregistrées. Voulez-vous continuer et les abandonner ?"},
    {"turnout.error.under_train", "This turnout cannot be switched: train {train} is on it.", "Cet aiguillage ne peut pas être manœuvré : le train {train} est dessus."},
    {"history.add_block", "Add Block", "l'ajout du canton"},
    {"history.add_locomotive", "Add Locomotive", "l'ajout de la locomotive"},
    {"history.add_scenery", "Add Scenery", "l'ajout de décor"},
    {"history.add_sensor", "Add Sensor", "l'ajout du détecteur"},
    {"history.add_track", "Add Track", "l'ajout de la voie"},
    {"history.assign_locomotive", "Assign Locomotive", "l'affectation de la locomotive"},
    {"history.configure_actuator", "Configure Actuator", "la configuration de l'actionneur"},
    {"history.connect_tracks", "Connect Tracks", "la connexion des voies"},
    {"history.create_ramp", "Create Ramp", "la création de la rampe"},
    {"history.create_terrain", "Create Terrain", "la création du relief"},
    {"history.delete_baseboard", "Delete Baseboard", "la suppression du cadre du réseau"},
    {"history.delete_block", "Delete Block", "la suppression du canton"},
    {"history.delete_locomotive", "Delete Locomotive", "la suppression de la locomotive"},
    {"history.delete_scenery", "Delete Scenery", "la suppression du décor"},
    {"history.delete_sensor", "Delete Sensor", "la suppression du détecteur"},
    {"history.delete_terrain", "Delete Terrain", "la suppression du relief"},
    {"history.delete_track", "Delete Track", "la suppression de la voie"},
    {"history.disconnect_track", "Disconnect Track", "la déconnexion de la voie"},
    {"history.disconnect_tracks", "Disconnect Tracks", "la déconnexion des voies"},
    {"history.edit_baseboard", "Edit Baseboard", "la modification du cadre du réseau"},
    {"history.edit_flexible_track", "Edit Flexible Track", "la modification de la voie flexible"},
    {"history.edit_levels", "Edit Levels", "la modification des niveaux"},
    {"history.edit_scenery", "Edit Scenery", "la modification du décor"},
    {"history.edit_structures", "Change Bridges and Tunnels", "le changement des ponts et tunnels"},
    {"history.edit_train_composition", "Edit Train Composition", "la modification de la composition"},
    {"history.move_scenery", "Move Scenery", "le déplacement du décor"},
    {"history.move_track", "Move Track", "le déplacement de la voie"},
    {"history.remove_locomotive_from_network", "Remove Locomotive from Network", "le retrait de la locomotive du réseau"},
    {"history.rename_train", "Rename Train", "le renommage du train"},
    {"history.sculpt_terrain", "Sculpt Terrain", "le modelage du relief"},
    {"history.set_altitude", "Change Altitude", "le changement d'altitude"},
    {"history.set_real_length", "Set Real Length", "le changement de longueur réelle"},
    {"history.set_speed_limit", "Change Speed Limit", "le changement de limitation de vitesse"},
    {"history.set_train_speed", "Change Train Speed", "le changement de vitesse du train"},
    {"history.switch_actuator", "Switch Actuator", "la manœuvre de l'actionneur"},
    {"history.switch_turnout", "Switch Turnout", "la manœuvre de l'aiguillage"},
    {"history.trim_track", "Trim Track", "la découpe de la voie"},
    {"history.update_block", "Update Block", "la modification du canton"},
    {"history.update_block_name", "Update Block Name", "le renommage du canton"},
    {"history.update_hardware", "Update Command Station", "la modification de la centrale"},
    {"history.update_locomotive", "Update Locomotive", "la modification de la locomotive"},
    {"history.update_project_settings", "Update Project Settings", "la modification des réglages du projet"},
    {"history.update_sensor", "Update Sensor", "la modification du détecteur"},
};

TEST(Translate, EveryKeyInBothLanguages) {
    // Catches a key added to the product's table but not to kExpected, which the loop cannot see.
    // EXPECT rather than ASSERT lets the loop still run and name the rows that differ.
    EXPECT_EQ(translation_table_size(), std::size(kExpected));
    for (const auto& row : kExpected) {
        // A key missing from the table would come back as itself, so menu.file would give
        // "menu.file" instead of "File" and fail here.
        EXPECT_EQ(translate(kEnglish, row.key), row.english) << row.key;
        EXPECT_EQ(translate(kFrench, row.key), row.french) << row.key;
    }
}

// Large numbers are neither an error nor a way back to English. Code that used the number directly
// as an index into a pair of texts would read out of range for 7 or 255.
TEST(Translate, AnyNonZeroLanguageIsFrench) {
    EXPECT_EQ(translate(7, "menu.file"), "Fichier");
    EXPECT_EQ(translate(255, "history.add_track"), "l'ajout de la voie");
}

TEST(Translate, UnknownKeysComeBackUnchanged) {
    // Near misses show that the lookup is exact: a trailing space is not trimmed, case is not
    // folded, and the bare prefix "menu" matches nothing. The empty key gives an empty text.
    for (const char* key : {"", "menu.file ", "MENU.FILE", "history.unknown", "menu"}) {
        EXPECT_EQ(translate(kEnglish, key), key);
        EXPECT_EQ(translate(kFrench, key), key);
    }
}

}  // namespace
}  // namespace ferrovanta::translate_test
