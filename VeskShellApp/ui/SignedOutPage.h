#pragma once

#include "VeskShellApp/ui/RootStageScaffold.h"

namespace vesk {

class PrimaryButton;
class ShellTextField;
class ShellViewModelInterface;

// The sign-in page: the e-mail field, bound to the form's account e-mail, and "Send sign-in
// link". An empty field does not disable the button: the view model says what is missing.
class SignedOutPage : public RootStageScaffold {
    Q_OBJECT

public:
    explicit SignedOutPage(ShellViewModelInterface& model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    ShellViewModelInterface& m_model;
    ShellTextField* m_email;
    PrimaryButton* m_send;
};

} // namespace vesk
