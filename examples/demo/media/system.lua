-- The demo's Lua part: the command splinewalk moves a sprite along a
-- spline through the screen, one step per animation call.

OVDefSpline(0, {40, 160, 320, 480, 600}, {400, 120, 300, 100, 380})

local walk = nil

-- splinewalk sprite, milliseconds
function OVCOM_splinewalk()
  local sprite = OVPopInt()
  OVPopComma()
  local duration = OVPopInt()
  walk = {sprite = sprite, start = OVTimer(), duration = duration}
  OVLuaAnimationInterval(20)
  OVLuaAnimationMode(true)
end

function OVCALL_animation()
  if walk == nil then return false end
  local t = (OVTimer() - walk.start) / walk.duration
  if t > 1 then t = 1 end
  local x = 40 + 560 * t
  local y = OVSpline(0, x)
  local w, h = OVSpGetInfo(walk.sprite)
  OVSpMove(walk.sprite, math.floor(x - w / 2), math.floor(y - h / 2), 255)
  if t >= 1 then
    walk = nil
    OVLuaAnimationMode(false)
  end
  return false
end
