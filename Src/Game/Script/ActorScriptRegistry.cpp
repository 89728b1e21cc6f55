// The script module "actors": its 122 functions of the class "Actor",
// registered in this fixed order by one initialiser (scripts and the
// registration table see them so on every machine).
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "library/script/TScriptReg.h"

namespace
{
// One row of the table below: the name a script calls and the function that answers it. It stays a
// plain aggregate so that rows can be written as brace pairs of a literal and a function address.
// Such rows are constants, which means the table is filled before any constructor of a static
// object runs, and TActorRegistrar depends on that. A call to "GetSight", for example, ends in
// ActorScriptQueries::ScriptGetSight because its row pairs the two.
struct TActorFunction
{
    // Points at a string literal, which lives as long as the program, so the pointer passed on at
    // registration never dangles. A name built at run time would need storage that lasts equally
    // long.
    const char* m_pszName;
    // Takes the Lua state and returns how many results it left on the stack: ScriptGetPos returns
    // 1 for its point, or 0 when the first argument gives no actor.
    TScriptFunction m_pfnFunction;
};

// Row order is registration order, so a row inserted in the middle shifts every later one:
// "MoveTo" is at index 2 now and would be at 3 after an insertion before it. Each name is the
// function's own name without its "Script" prefix, whichever of the three namespaces holds it. The
// compiler cannot notice a name paired with the wrong function, as all the functions share one
// type. Near twins such as "ResetAnimations" and "ResetAnims", or "GetNodePos" and "GetGLNodePos",
// are separate entries with separate functions. The array length comes from the rows, so no count
// needs changing with them.
const TActorFunction s_aFunctions[] = {
    {"FailMoveOnLoseTarget", &ActorScriptModule::ScriptFailMoveOnLoseTarget},
    {"EnableMoveCollisionChecks", &ActorScriptModule::ScriptEnableMoveCollisionChecks},
    {"MoveTo", &ActorScriptOrders::ScriptMoveTo},
    {"DistTo", &ActorScriptModule::ScriptDistTo},
    {"FaceTo", &ActorScriptModule::ScriptFaceTo},
    {"SetPos", &ActorScriptModule::ScriptSetPos},
    {"StopMoving", &ActorScriptModule::ScriptStopMoving},
    {"Sleep", &ActorScriptOrders::ScriptSleep},
    {"Idle", &ActorScriptOrders::ScriptIdle},
    {"GetCurSpeed", &ActorScriptModule::ScriptGetCurSpeed},
    {"GetArmor", &ActorScriptModule::ScriptGetArmor},
    {"GetVar", &ActorScriptModule::ScriptGetVar},
    {"SetVar", &ActorScriptModule::ScriptSetVar},
    {"GetControllerVar", &ActorScriptModule::ScriptGetControllerVar},
    {"SetControllerVar", &ActorScriptModule::ScriptSetControllerVar},
    {"KeepFollowingTarget", &ActorScriptModule::ScriptKeepFollowingTarget},
    {"RemapAnim", &ActorScriptModule::ScriptRemapAnim},
    {"ResetAnimations", &ActorScriptModule::ScriptResetAnimations},
    {"CancelRemap", &ActorScriptModule::ScriptCancelRemap},
    {"GetSight", &ActorScriptQueries::ScriptGetSight},
    {"GetAttackRanges", &ActorScriptModule::ScriptGetAttackRanges},
    {"InRange", &ActorScriptModule::ScriptInRange},
    {"GetPrimaryTarget", &ActorScriptModule::ScriptGetPrimaryTarget},
    {"SetPrimaryTarget", &ActorScriptQueries::ScriptSetPrimaryTarget},
    {"IsValid", &ActorScriptModule::ScriptIsValid},
    {"GetTime", &ActorScriptModule::ScriptGetTime},
    {"GetName", &ActorScriptModule::ScriptGetName},
    {"GetPos", &ActorScriptQueries::ScriptGetPos},
    {"Destroy", &ActorScriptOrders::ScriptDestroy},
    {"Die", &ActorScriptModule::ScriptDie},
    {"GetAnimLength", &ActorScriptModule::ScriptGetAnimLength},
    {"SetAnim", &ActorScriptOrders::ScriptSetAnim},
    {"PlayAnim", &ActorScriptOrders::ScriptPlayAnim},
    {"FindNearestEnemy", &ActorScriptQueries::ScriptFindNearestEnemy},
    {"FindEnemy", &ActorScriptModule::ScriptFindEnemy},
    {"FindActorByVar", &ActorScriptModule::ScriptFindActorByVar},
    {"FindNearestAlly", &ActorScriptModule::ScriptFindNearestAlly},
    {"BroadcastTarget", &ActorScriptModule::ScriptBroadcastTarget},
    {"GetFaction", &ActorScriptModule::ScriptGetFaction},
    {"IsAI", &ActorScriptModule::ScriptIsAI},
    {"AddToVar", &ActorScriptModule::ScriptAddToVar},
    {"IsEnemy", &ActorScriptModule::ScriptIsEnemy},
    {"IsAlly", &ActorScriptModule::ScriptIsAlly},
    {"GetCooldownEndTime", &ActorScriptModule::ScriptGetCooldownEndTime},
    {"StartCooldown", &ActorScriptModule::ScriptStartCooldown},
    {"StartActionCooldown", &ActorScriptModule::ScriptStartActionCooldown},
    {"FindBuildingToRepair", &ActorScriptModule::ScriptFindBuildingToRepair},
    {"FindBuildingToBuild", &ActorScriptModule::ScriptFindBuildingToBuild},
    {"ExecuteAction", &ActorScriptOrders::ScriptExecuteAction},
    {"Execute", &ActorScriptOrders::ScriptExecute},
    {"IsActionEnabled", &ActorScriptModule::ScriptIsActionEnabled},
    {"CanUseSwitch", &ActorScriptModule::ScriptCanUseSwitch},
    {"EstimateAOE", &ActorScriptModule::ScriptEstimateAOE},
    {"GetGIRL", &ActorScriptModule::ScriptGetGIRL},
    {"GetAIIdleDest", &ActorScriptModule::ScriptGetAIIdleDest},
    {"Upgrade", &ActorScriptOrders::ScriptUpgrade},
    {"AttachAnim", &ActorScriptModule::ScriptAttachAnim},
    {"RemoveAttachments", &ActorScriptModule::ScriptRemoveAttachments},
    {"CastSpell", &ActorScriptOrders::ScriptCastSpell},
    {"SetWeapon", &ActorScriptModule::ScriptSetWeapon},
    {"HasWeapon", &ActorScriptModule::ScriptHasWeapon},
    {"Fight", &ActorScriptOrders::ScriptFight},
    {"SpawnEffect", &ActorScriptModule::ScriptSpawnEffect},
    {"RemoveEffect", &ActorScriptModule::ScriptRemoveEffect},
    {"SpawnActionEffect", &ActorScriptModule::ScriptSpawnActionEffect},
    {"GetCharges", &ActorScriptModule::ScriptGetCharges},
    {"SetCharges", &ActorScriptModule::ScriptSetCharges},
    {"ActivateController", &ActorScriptModule::ScriptActivateController},
    {"IsIdle", &ActorScriptModule::ScriptIsIdle},
    {"IncreasePower", &ActorScriptModule::ScriptIncreasePower},
    {"DrainPower", &ActorScriptModule::ScriptDrainPower},
    {"GetPower", &ActorScriptModule::ScriptGetPower},
    {"GetMaxPower", &ActorScriptModule::ScriptGetMaxPower},
    {"GetHP", &ActorScriptModule::ScriptGetHP},
    {"GetMaxHP", &ActorScriptModule::ScriptGetMaxHP},
    {"Heal", &ActorScriptModule::ScriptHeal},
    {"AimAt", &ActorScriptModule::ScriptAimAt},
    {"SetInteractive", &ActorScriptModule::ScriptSetInteractive},
    {"WaitForAction", &ActorScriptOrders::ScriptWaitForAction},
    {"GetCommander", &ActorScriptModule::ScriptGetCommander},
    {"IsProducing", &ActorScriptModule::ScriptIsProducing},
    {"NumProducing", &ActorScriptModule::ScriptNumProducing},
    {"Produce", &ActorScriptModule::ScriptProduce},
    {"GetRallyPoint", &ActorScriptModule::ScriptGetRallyPoint},
    {"CheckCondition", &ActorScriptModule::ScriptCheckCondition},
    {"IsOrganic", &ActorScriptModule::ScriptIsOrganic},
    {"CreateReact", &ActorScriptModule::ScriptCreateReact},
    {"StopReact", &ActorScriptModule::ScriptStopReact},
    {"CheckAbilities", &ActorScriptOrders::ScriptCheckAbilities},
    {"DoAbility", &ActorScriptOrders::ScriptDoAbility},
    {"FloatText", &ActorScriptModule::ScriptFloatText},
    {"DbgFloatText", &ActorScriptModule::ScriptDbgFloatText},
    {"ActionSequenceWaitFeedback", &ActorScriptOrders::ScriptActionSequenceWaitFeedback},
    {"ActionSequenceNextAction", &ActorScriptModule::ScriptActionSequenceNextAction},
    {"GetRanged", &ActorScriptModule::ScriptGetRanged},
    {"P2PCreate", &ActorScriptModule::ScriptP2PCreate},
    {"P2PDestroy", &ActorScriptModule::ScriptP2PDestroy},
    {"EnvironmentChangerCreate", &ActorScriptModule::ScriptEnvironmentChangerCreate},
    {"EnvironmentChangerSetDark", &ActorScriptModule::ScriptEnvironmentChangerSetDark},
    {"EnvironmentChangerDestroy", &ActorScriptModule::ScriptEnvironmentChangerDestroy},
    {"CreateProjectile", &ActorScriptModule::ScriptCreateProjectile},
    {"GetActorsInArea", &ActorScriptModule::ScriptGetActorsInArea},
    {"GetNearestNode", &ActorScriptModule::ScriptGetNearestNode},
    {"EnableAbility", &ActorScriptModule::ScriptEnableAbility},
    {"ActivateAllyController", &ActorScriptModule::ScriptActivateAllyController},
    {"GetGLNodePos", &ActorScriptModule::ScriptGetGLNodePos},
    {"GetRandomPointInRange", &ActorScriptModule::ScriptGetRandomPointInRange},
    {"GetID", &ActorScriptModule::ScriptGetID},
    {"FindActionByPrg", &ActorScriptModule::ScriptFindActionByPrg},
    {"WSAD", &ActorScriptOrders::ScriptWSAD},
    {"EnableAbilities", &ActorScriptModule::ScriptEnableAbilities},
    {"PlaySnd", &ActorScriptModule::ScriptPlaySnd},
    {"GetEffectIdByName", &ActorScriptModule::ScriptGetEffectIdByName},
    {"IsSelected", &ActorScriptModule::ScriptIsSelected},
    {"Select", &ActorScriptModule::ScriptSelect},
    {"ScatterAlliesInRange", &ActorScriptOrders::ScriptScatterAlliesInRange},
    {"GetAnimKeyTime", &ActorScriptModule::ScriptGetAnimKeyTime},
    {"GetNodePos", &ActorScriptModule::ScriptGetNodePos},
    {"ResetAnims", &ActorScriptModule::ScriptResetAnims},
    {"Damage", &ActorScriptModule::ScriptDamage},
    {"FaceAs", &ActorScriptModule::ScriptFaceAs},
    {"GetActivePrg", &ActorScriptModule::ScriptGetActivePrg},
};

// Holds no data; it exists so that constructing one object runs the registration loop during
// static initialisation, without a call from elsewhere.
struct TActorRegistrar
{
    TActorRegistrar()
    {
        // Walks the table front to back and passes one temporary record per row. Module "actors"
        // and the class name are the same for every row, while name and function come from the
        // row: the third record carries "MoveTo" and ScriptMoveTo. The class name is read from
        // Actor::s_ClassRecord at this moment, so that record must already have its name while
        // statics are being initialised.
        for (const TActorFunction& f : s_aFunctions)
            RegisterTypeRecord({"actors", f.m_pszName, Actor::s_ClassRecord.m_pszName, f.m_pfnFunction, nullptr});
    }
};
// Defining this object is what triggers the registration, and nothing refers to it afterwards. A
// second object of this type would register every function again. Removing it as unused would
// leave the module without these functions.
const TActorRegistrar s_Registrar;
}  // namespace

// The only name in this file visible to other files, since the table and the registrar sit in an
// unnamed namespace. It reports the table's length and does not ask the registry what it holds.
int GetActorScriptFunctionCount()
{
    // Whole array size divided by the size of one row, so the result follows the table: with
    // 8-byte pointers a row takes 16 bytes, and 1952 / 16 gives 122. This works only on the array
    // itself, not on a pointer to its first row.
    return static_cast<int>(sizeof(s_aFunctions) / sizeof(s_aFunctions[0]));
}
