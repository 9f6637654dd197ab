#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QStackedWidget;

// Half of a width, rounded to the nearest integer with halves going to the even neighbour.
int halfRoundedToEven(int width);

// The tutorial window: eighteen pages, each a text above a picture, stepped through with the
// Back, Next and Exit buttons along the bottom. Opens maximised; closing it ends the program.
class TTutorial : public QWidget {
    Q_OBJECT
public:
    // pictureFolder holds one "<page name>.jpg" per page; by default the pictures built into
    // the program are used.
    explicit TTutorial(const QString& pictureFolder = QStringLiteral(":/tutorial"),
                       QWidget* parent = nullptr);

    // The active page's index, or -1 while no page is shown.
    int activePageIndex() const;
    // Shows the page with this index; any index outside the pages shows none.
    void setActivePageIndex(int index);

    QStackedWidget* pageControl() const { return PageControl; }

public slots:
    void NextButtonClick();
    void BackButtonClick();
    void ExitButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPages(const QString& pictureFolder);
    QWidget* buildButtonBar();
    void placeButtons();

    QStackedWidget* PageControl = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* ExitButton = nullptr;
    bool noPageShown_ = false;
};
