// The project's test servers listen through one function: a port that is
// taken is refused with a message naming it, and the server already there
// keeps serving.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Status.h"
#include "common/UniqueFd.h"
#include "tools/fakecam/FakeCamera.h"
#include "tools/titles-server/TitlesServer.h"

namespace norvista {
namespace {

bool Connects(std::uint16_t port) {
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return fd.Valid() && ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A server of one kind on `port` (0: any): starts it and tells its status and
// bound port; it runs until the returned object goes.
struct TServerKind {
  const char* name;
  std::function<std::shared_ptr<void>(std::uint16_t port, TStatus& status, std::uint16_t& bound)> start;
};

template <typename TServer, typename TConfig>
std::shared_ptr<void> Start(std::uint16_t port, TStatus& status, std::uint16_t& bound) {
  TConfig config;
  config.port = port;
  auto server = std::make_shared<TServer>(config);
  status = server->Start();
  bound = server->Port();
  return server;
}

TEST(LoopbackListen, ATakenPortIsRefusedByNameAndTheServerThereKeepsServing) {
  const TServerKind kinds[] = {
      {"fake camera", Start<TFakeCamera, TFakeCameraConfig>},
      {"titles server", Start<TTitlesServer, TTitlesServerConfig>},
  };
  for (const TServerKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TStatus status;
    std::uint16_t port = 0;
    const auto first = kind.start(0, status, port);
    ASSERT_TRUE(status.ok()) << status.Message();
    ASSERT_NE(port, 0);

    std::uint16_t secondPort = 1;
    const auto second = kind.start(port, status, secondPort);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.Message().find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos)
        << status.Message();
    EXPECT_EQ(secondPort, 0);
    EXPECT_TRUE(Connects(port));
  }
}

}  // namespace
}  // namespace norvista
