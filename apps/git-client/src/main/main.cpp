// Entry point: install the localisation bundles, then hand the application to
// the framework's launcher.
#include <iostream>

#include "app/startup.hpp"

int main(int argc, char** argv) {
    if (auto installed = vesk_ui::I18nManager::install_system(git_client::localisation_bundles()); !installed) {
        std::cerr << "Git Client locale initialization failed: " << installed.error().display() << '\n';
        return 1;
    }
    vesk_ui::launch::run_or_exit(git_client::launch_descriptor(), argc, argv);
    return 0;
}
