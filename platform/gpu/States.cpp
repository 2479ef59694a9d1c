// The device's state-object calls: samplers, rasterizer, depth-stencil and blend states.
// Equal descriptions return the same object.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/Core.h"
#include "platform/gpu/detail/DeviceStates.h"
#include "platform/gpu/detail/EnumConversions.h"

namespace gpu {

using namespace detail;

namespace {

// Turns sampler, rasterizer, depth-stencil and blend descriptions into state objects shared
// through the caches in states_. A create call first refuses what the layer or the adapter cannot
// do, then writes the fields that matter into a key and passes findOrMake a callback that builds
// the object. Only samplers create a Vulkan object here, in makeSampler; the other three are built
// from the description alone. A field added to a description must also go into its key if it
// changes the result, or descriptions that differ in it would share one object.
VkSamplerAddressMode vkAddress(TextureAddressMode mode) {
    switch (mode) {
    case TextureAddressMode::Wrap:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case TextureAddressMode::Mirror:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case TextureAddressMode::Clamp:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case TextureAddressMode::Border:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case TextureAddressMode::MirrorOnce:
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    }
    // Reached only by a value outside the enumeration. With no default case in the switch,
    // compilers can warn when a new mode is left out.
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// Vulkan's border colours are fixed: the three Direct3D colours that have an equivalent.
bool vkBorder(const float c[4], VkBorderColor& out) {
    // The comparison is exact: a colour of 0.5 is refused rather than rounded to a near one, and
    // out is then left as it was.
    if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) {
        out = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    } else if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 1) {
        out = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    } else if (c[0] == 1 && c[1] == 1 && c[2] == 1 && c[3] == 1) {
        out = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    } else {
        return false;
    }
    return true;
}

// A new sampler for a description not seen before.
Result makeSampler(const std::shared_ptr<Core>& core, const SamplerDesc& desc,
                   std::uint32_t maxAnisotropy, Ref<SamplerState>& out) {
    // The filter value is read as bits: 0x1 for linear mips, 0x4 for magnification, 0x10 for
    // minification, 0x40 for anisotropy and 0x80 for comparison. So 0x94 is a comparison sampler
    // with linear minification and magnification but nearest mips.
    const auto filter = static_cast<std::uint32_t>(desc.filter);
    const bool anisotropic = (filter & 0x40) != 0;
    const bool comparison = (filter & 0x80) != 0;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // Anisotropy makes all three filters linear, whatever the lower bits say.
    info.magFilter = (filter & 0x4) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = (filter & 0x10) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = (filter & 0x1) || anisotropic ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                    : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vkAddress(desc.addressU);
    info.addressModeV = vkAddress(desc.addressV);
    info.addressModeW = vkAddress(desc.addressW);
    info.mipLodBias = desc.mipLodBias;
    info.anisotropyEnable = anisotropic;
    // Already checked by createSamplerState to be 1 to 16, and 1 for filters that are not
    // anisotropic.
    info.maxAnisotropy = static_cast<float>(maxAnisotropy);
    info.compareEnable = comparison;
    info.compareOp = vkCompare(desc.comparisonFunc);
    // Direct3D's open range (-FLT_MAX to FLT_MAX) as a finite one: drivers convert these
    // to fixed point.
    info.minLod = std::clamp(desc.minLod, -1000.0f, 1000.0f);
    // The lower bound is the clamped minimum, so an inverted range collapses instead of reaching
    // Vulkan: a minimum of 4 with a maximum of 2 gives 4 for both. VK_LOD_CLAMP_NONE is 1000, so
    // the bounds passed to clamp are never the wrong way round.
    info.maxLod = std::clamp(desc.maxLod, info.minLod, VK_LOD_CLAMP_NONE);
    const bool border = desc.addressU == TextureAddressMode::Border ||
                        desc.addressV == TextureAddressMode::Border ||
                        desc.addressW == TextureAddressMode::Border;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    // The colour is judged only when some axis uses it. Otherwise unsupported colours are accepted
    // and the default above stands, which the sampler never reads.
    if (border && !vkBorder(desc.borderColor, info.borderColor)) {
        logError("createSamplerState: border colour (%g, %g, %g, %g) is not supported by this "
                 "layer; use transparent black, opaque black or opaque white",
                 desc.borderColor[0], desc.borderColor[1], desc.borderColor[2],
                 desc.borderColor[3]);
        return Result::Unsupported;
    }
    auto native = std::make_unique<SamplerNative>();
    Result r = vkCheck(vkCreateSampler(core->device(), &info, nullptr, &native->sampler),
                       "vkCreateSampler");
    if (failed(r)) {
        return r;
    }
    native->core = core;
    // The name comes from the description that made the sampler. It is not part of the key, so a
    // later equal description with another name does not rename it.
    core->setName(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(native->sampler),
                  desc.debugName ? desc.debugName : "");
    out = makeRef(new SamplerState(desc, std::move(native)));
    return Result::Ok;
}

} // namespace

Result Device::createSamplerState(const SamplerDesc& desc, Ref<SamplerState>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    const auto filter = static_cast<std::uint32_t>(desc.filter);
    const bool anisotropic = (filter & 0x40) != 0;
    // As in Direct3D, the maximum anisotropy means something only to anisotropic filters.
    const std::uint32_t maxAnisotropy = anisotropic ? desc.maxAnisotropy : 1;
    // The test uses the effective value: a point filter with a maxAnisotropy of 0 passes as 1,
    // while an anisotropic filter with 0 is refused.
    if (maxAnisotropy < 1 || maxAnisotropy > 16) {
        logError("createSamplerState: maximum anisotropy must be 1 to 16");
        return Result::InvalidArg;
    }
    KeyWriter k;
    // The effective anisotropy goes into the key, not the described one, so two linear samplers
    // that ask for 4 and 16 share an object. The border colour counts even when no axis uses it.
    k << desc.filter << desc.addressU << desc.addressV << desc.addressW << desc.mipLodBias
      << maxAnisotropy << desc.comparisonFunc << desc.borderColor << desc.minLod << desc.maxLod;
    return states_->samplers.findOrMake(k.take(), out, [&](Ref<SamplerState>& made) {
        return makeSampler(core_, desc, maxAnisotropy, made);
    });
}

Result Device::createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    // Triangles on a multisampled target are always drawn per sample, as Direct3D does from
    // 10.1 on; multisampleEnable only picks the line algorithm, and lines here are Vulkan's
    // (parallelograms where the adapter has strict lines) either way, so the flag is taken.
    if (desc.antialiasedLineEnable) {
        logError("createRasterizerState: antialiased (smoothed) lines are not supported by this "
                 "layer");
        return Result::Unsupported;
    }
    if (!desc.depthClipEnable && !core_->features().depthClamp) {
        logError("createRasterizerState: turning depth clipping off needs the depthClamp "
                 "feature, which this adapter lacks");
        return Result::Unsupported;
    }
    // Zero means no clamp, so only other values need the feature.
    if (desc.depthBiasClamp != 0.0f && !core_->features().depthBiasClamp) {
        logError("createRasterizerState: a depth-bias clamp needs the depthBiasClamp feature, "
                 "which this adapter lacks");
        return Result::Unsupported;
    }
    KeyWriter k;
    // Two flags are left out on purpose: antialiasedLineEnable is false by this point, and
    // multisampleEnable changes nothing in this layer. Descriptions that differ only in the latter
    // share an object.
    k << desc.fillMode << desc.cullMode << desc.frontCounterClockwise << desc.depthBias
      << desc.depthBiasClamp << desc.slopeScaledDepthBias << desc.depthClipEnable
      << desc.scissorEnable;
    return states_->rasterizers.findOrMake(k.take(), out, [&desc](Ref<RasterizerState>& made) {
        made = makeRef(new RasterizerState(desc));
        return Result::Ok;
    });
}

Result Device::createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    KeyWriter k;
    // Fields count even when their test is off: two descriptions with stencil disabled but
    // different stencil masks get separate objects.
    k << desc.depthEnable << desc.depthWriteMask << desc.depthFunc << desc.stencilEnable
      << desc.stencilReadMask << desc.stencilWriteMask;
    // The fixed order, front then back, keeps a description apart from one with its two faces
    // swapped.
    for (const DepthStencilOpDesc* face : {&desc.frontFace, &desc.backFace}) {
        k << face->stencilFailOp << face->stencilDepthFailOp << face->stencilPassOp
          << face->stencilFunc;
    }
    return states_->depthStencils.findOrMake(k.take(), out, [&desc](Ref<DepthStencilState>& made) {
        made = makeRef(new DepthStencilState(desc));
        return Result::Ok;
    });
}

Result Device::createBlendState(const BlendDesc& desc, Ref<BlendState>* out) {
    if (out == nullptr) {
        return Result::InvalidArg;
    }
    auto secondSource = [](Blend b) {
        return b == Blend::Src1Color || b == Blend::InvSrc1Color || b == Blend::Src1Alpha ||
               b == Blend::InvSrc1Alpha;
    };
    // Each target is checked whatever independentBlendEnable says.
    for (const RenderTargetBlendDesc& t : desc.renderTarget) {
        const bool dual = secondSource(t.srcBlend) || secondSource(t.destBlend) ||
                          secondSource(t.srcBlendAlpha) || secondSource(t.destBlendAlpha);
        // Second-source factors are harmless while blending is off for the target, so they are
        // refused only together with blendEnable.
        if (t.blendEnable && dual && !core_->features().dualSourceBlend) {
            logError("createBlendState: second-source blend factors need the dualSrcBlend "
                     "feature, which this adapter lacks");
            return Result::Unsupported;
        }
    }
    KeyWriter k;
    k << desc.alphaToCoverageEnable << desc.independentBlendEnable;
    // All targets go into the key, so descriptions that differ only in a target not in use still
    // count as different.
    for (const RenderTargetBlendDesc& t : desc.renderTarget) {
        k << t.blendEnable << t.srcBlend << t.destBlend << t.blendOp << t.srcBlendAlpha
          << t.destBlendAlpha << t.blendOpAlpha << t.renderTargetWriteMask;
    }
    return states_->blends.findOrMake(k.take(), out, [&desc](Ref<BlendState>& made) {
        made = makeRef(new BlendState(desc));
        return Result::Ok;
    });
}

} // namespace gpu
