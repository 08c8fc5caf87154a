#pragma once
// How a paste tells the process that cut the objects that it took them, so that the source deletes
// them only then. Each configurator process listens on a socket of its own in the user's runtime
// folder; the paster writes "pasted <token>" to the socket named in the clipboard's dummy format.
// Only peers of the same user are heard, and only the token of the current cut deletes anything.
// The user-interface thread only: the application polls the listening socket from its event loop.

#include <functional>
#include <string>

class CCutNotifier {
 public:
  static CCutNotifier& Instance();
  ~CCutNotifier();
  CCutNotifier(const CCutNotifier&) = delete;
  CCutNotifier& operator=(const CCutNotifier&) = delete;

  // This process's socket name (made on first use); empty when none could be made.
  const std::string& GetSocketName();
  const std::string& GetSocketPath() const { return m_path; }
  // The listening socket for the event loop to watch; -1 before GetSocketName made it.
  int GetListeningSocket() const { return m_listener; }
  // Called with each token heard.
  void SetHandler(std::function<void(const std::string&)> handler) { m_handler = std::move(handler); }
  // Reads what peers have sent; the handler runs for each token.
  void Poll();
  // Tells the named socket's process that the token's cut was pasted; within this process the
  // handler runs at once. False when the name is none of ours or the socket cannot be reached.
  bool SendPasted(const std::string& socketName, const std::string& token);

  // A new random token.
  static std::string MakeToken();

 private:
  CCutNotifier() = default;
  void Handle(const std::string& message);

  int m_listener = -1;
  std::string m_name;
  std::string m_path;
  std::function<void(const std::string&)> m_handler;
};
