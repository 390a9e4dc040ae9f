#pragma once

namespace vetrix {

// The two messages of the console header that a delegate may leave out.  An object that
// implements either says so through the responds… answers; the header wires only what is answered.
class DMTableHeaderViewOptionalMessages {
public:
    virtual ~DMTableHeaderViewOptionalMessages() = default;
    virtual bool respondsToUploadButtonTapped() const { return false; }
    virtual void domoraUploadButtonTapped() {}
    virtual bool respondsToStoppingButtonTapped() const { return false; }
    virtual void domoraStoppingButtonTapped() {}
};

// The owner of a console header.  Deriving from this interface is the declared conformance: only
// then are the eight toolbar buttons wired to it.
class DMTableHeaderViewDelegate : public virtual DMTableHeaderViewOptionalMessages {
public:
    virtual void domoraPlusButtonTapped() = 0;
    virtual void domoraDevicesButtonTapped() = 0;
    virtual void domoraSettingsButtonTapped() = 0;
    virtual void domoraStartButtonTapped() = 0;
    virtual void domoraStopButtonTapped() = 0;
    virtual void domoraTrashButtonTapped() = 0;
    virtual void domoraCloseButtonTapped() = 0;
    virtual void domoraShareButtonTapped() = 0;
};

}  // namespace vetrix
