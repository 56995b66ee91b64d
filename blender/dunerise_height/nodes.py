"""The material's nodes: the normal map's Image Texture node, and the height
texture and Displacement node the add-on adds."""

# Marks the nodes this add-on made, so that a second run updates them
# instead of stacking a second set.
TAG = "dunerise_height"


def active_image_node(material):
    """The material's active node when it is an Image Texture node with an
    image, else its only Image Texture node with one, else None."""
    if not material or not material.use_nodes or not material.node_tree:
        return None
    tree = material.node_tree
    active = tree.nodes.active
    if active and active.type == "TEX_IMAGE" and active.image:
        return active
    textures = [node for node in tree.nodes if node.type == "TEX_IMAGE" and node.image and TAG not in node]
    return textures[0] if len(textures) == 1 else None


def _material_output(tree):
    outputs = [node for node in tree.nodes if node.type == "OUTPUT_MATERIAL"]
    for node in outputs:
        if node.is_active_output:
            return node
    return outputs[0] if outputs else None


def displacement_scale(height_range, width):
    """The Displacement node's scale: the height file's 0..1 values times the
    range give heights in pixels; a texture spanning one unit has pixels of
    1 / width units."""
    return height_range / width if width > 0 else 0.0


def add_displacement(material, source_node, height_image, scale):
    """Adds (or, after an earlier run, updates) an Image Texture node with the
    height image and a Displacement node (midlevel 0) linked to the active
    Material Output's Displacement input. A Displacement input that something
    else feeds is left as it is. Returns a warning, or None."""
    tree = material.node_tree
    output = _material_output(tree)
    linked = output.inputs["Displacement"].links if output else ()
    ours = bool(linked) and TAG in linked[0].from_node
    if ours:
        displacement = linked[0].from_node
        height_links = displacement.inputs["Height"].links
        texture = height_links[0].from_node if height_links and height_links[0].from_node.type == "TEX_IMAGE" \
            else None
    else:
        displacement = texture = None
    if texture is None:
        texture = tree.nodes.new("ShaderNodeTexImage")
        texture[TAG] = 1
        anchor = source_node.location if source_node else (0.0, 0.0)
        texture.location = (anchor[0], anchor[1] - 300.0)
        texture.label = "Height"
        # Displacement samples the texture between its pixels: cubic keeps
        # the surface smooth there.
        texture.interpolation = "Cubic"
    texture.image = height_image
    texture.extension = source_node.extension if source_node else "REPEAT"
    # The same texture coordinates as the normal map.
    if source_node and source_node.inputs["Vector"].links:
        tree.links.new(source_node.inputs["Vector"].links[0].from_socket, texture.inputs["Vector"])
    if displacement is None:
        displacement = tree.nodes.new("ShaderNodeDisplacement")
        displacement[TAG] = 1
        displacement.location = (texture.location[0] + 300.0, texture.location[1])
    displacement.inputs["Midlevel"].default_value = 0.0
    displacement.inputs["Scale"].default_value = scale
    tree.links.new(texture.outputs["Color"], displacement.inputs["Height"])
    if output is None:
        return "%s has no Material Output node: the Displacement node is not linked" % material.name
    if linked and not ours:
        return ("%s: the Material Output's Displacement input is linked already: left as it is, the new "
                "Displacement node is not linked" % material.name)
    tree.links.new(displacement.outputs["Displacement"], output.inputs["Displacement"])
    return None
