// One quillmark per user. The running one holds a lock and listens on a
// socket in $XDG_RUNTIME_DIR that only its user can reach; a second start,
// or `quillmark --recall` (what a desktop's key binding calls), connects and
// asks it to recall its start dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

class TSingleInstance {
public:
  TSingleInstance();
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance &) = delete;
  TSingleInstance &operator=(const TSingleInstance &) = delete;

  // Becomes the running instance: true when no other one runs (or none can
  // be told apart, when there is no private folder for the socket), false
  // when another holds the lock. Needs no application object.
  bool Acquire();
  // Starts answering recalls: OnRecall runs on the UI thread for each. Needs
  // the application object; does nothing unless Acquire succeeded.
  void Listen(std::function<void()> OnRecall);
  // Stops answering (before the application object goes); the lock stays.
  void StopListening();

  // Asks the running instance to recall its start dialog; false when none
  // answers within a few seconds.
  static bool Recall();

  // The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a
  // folder of ours that only we can enter, else /tmp/quillmark-UID made so;
  // empty when neither can be had.
  static std::string Folder();

private:
  void Answer();
  int FLock = -1;
  int FSocket = -1;
  std::string FSocketPath;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::function<void()> FOnRecall;
};
