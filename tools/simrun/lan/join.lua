-- A client of a LAN game: finds the game, joins it, gets ready and follows
-- the host's start; then runs STEPS lockstep steps.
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
sim.poll(500)
local _, _, own = sim.players()
net.GLSetPlayerReady(own, true)
assert(sim.wait("GL_STARTING", 90000), "no GL_STARTING")
net.GLLoadMap()
assert(sim.wait("GL_START", 60000), "no GL_START")
sim.print("reached " .. sim.steps(STEPS))
sim.poll(1000)
