-- The host of a LAN game: hosts, waits for PLAYERS ready players, starts,
-- loads and runs STEPS lockstep steps.
local function until_true(check, ms, what)
  local waited = 0
  while not check() do
    if waited >= ms then error("timed out: " .. what) end
    sim.poll(100)
    waited = waited + 100
  end
end

net.CreateLANLobby()
sim.poll(300)
net.CreateGame("practice", "", "steppe", PLAYERS, 1, 0, false, 0)
until_true(function() local n = sim.players() return n >= PLAYERS end, 60000, "players")
local _, _, own = sim.players()
net.GLSetPlayerReady(own, true)
until_true(function() local _, ready = sim.players() return ready >= PLAYERS end, 30000, "readiness")
sim.poll(500)
net.GLStartGame()
assert(sim.wait("GL_STARTING", 30000), "no GL_STARTING")
net.GLLoadMap()
assert(sim.wait("GL_START", 60000), "no GL_START")
sim.print("reached " .. sim.steps(STEPS))
sim.poll(1000)
