#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QWidget;

// Keeps one window's place and size in a section of a profile file, with the keys "Left", "Top",
// "Width", "Height" and "State" (0 normal, 1 minimised, 2 maximised). The section is read when
// the window is shown for the first time and the window comes back at the saved place and size,
// always in the normal state and moved (and if need be shrunk) fully onto the nearest screen
// (ScreenFit); without a saved place the window is left where it is placed; save() writes
// it (the program does so when it ends) unless the window has not been shown during this run.
class WindowStateSaver : public QObject {
    Q_OBJECT
public:
    WindowStateSaver(QWidget* window, QString fileName, QString section);

    const QString& fileName() const { return fileName_; }
    const QString& section() const { return section_; }

    // Applies the saved place and size, if the section holds them.
    void restore();
    // Writes the window's place, size and state; raises ProfileWriteError on failure.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QString fileName_;
    QString section_;
    bool restored_ = false;
};
