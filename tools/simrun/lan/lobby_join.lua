-- The guest's side of the staging-room run: joins, takes race 3, colour 5
-- and asks for position 4, says "hello" once the host's "hi" came, gets
-- ready and stays until both are ready.
net.CreateLANLobby()
sim.poll(500)
net.BrowseGames()
local added = sim.wait("GAMEADDED", 30000)
assert(added and added.argGame, "no game listed")
net.JoinGame(added.argGame.id)
local waited = 0
while select(3, sim.players()) < 0 do
  if waited >= 30000 then error("timed out: own slot") end
  sim.poll(100)
  waited = waited + 100
end
sim.poll(1500)
local _, _, own = sim.players()
net.GLSetPlayerRace(own, 3)
net.GLSetPlayerColor(own, 5)
net.GLRequestSlotChange(255, 4, true)
assert(sim.wait("GLCHAT_MESSAGE", 30000), "no message from the host")
net.GLSendMessage("hello")
sim.poll(1000)
net.GLSetPlayerReady(own, true)
waited = 0
while select(2, sim.players()) < 2 do
  if waited >= 30000 then error("timed out: readiness") end
  sim.poll(100)
  waited = waited + 100
end
sim.poll(2000)
