// Answers the layer's folder chooser the way a user does, for the tests of
// everything that runs it.
#pragma once

#include "win/win_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace uitest {

// What the chooser showed when it came up.
struct Seen {
    std::string title;
    std::string directory;
};

// Answers the chooser once it is up: types `folder` into it and accepts,
// or cancels when `folder` is empty.
class Answer : public wintest::WhenShown {
public:
    Answer(const std::string &folder, Seen *seen)
        : WhenShown([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                    [folder, seen](QWidget *widget) {
                        auto *dialog = static_cast<QFileDialog *>(widget);
                        seen->title = dialog->windowTitle().toStdString();
                        seen->directory = dialog->directory().absolutePath().toStdString();
                        if (folder.empty()) {
                            dialog->reject();
                            return;
                        }
                        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
                        ASSERT_NE(name, nullptr);
                        name->setText(QString::fromStdString(folder));
                        static_cast<QDialog *>(dialog)->accept();
                    })
    {
    }
};

} // namespace uitest
